// VELK_LEAF: marks a leaf accessor (a member read, a pointer step) to be
// inlined even in an unoptimised build, where a call per accessor step was
// most of the unoptimised code's instructions. Optimising builds inline such
// functions on their own, and forcing it there cost g++ compile time for no
// fewer instructions. Only for functions that the recursive parser functions
// do not call directly: unoptimised, each inlined call keeps stack slots of
// its own in the caller's frame.
#pragma once

#if defined(__OPTIMIZE__) || !defined(__GNUC__)
#define VELK_LEAF
#else
#define VELK_LEAF [[gnu::always_inline]]
#endif
