// Adds one under an unmangled C name; passing INT_MAX overflows, which is undefined.
extern "C" int cold_floor_answer(int x) { return x + 1; }
