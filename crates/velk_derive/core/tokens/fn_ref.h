// FnRef: a callable passed down a call, without std::function's allocation
// and header weight.
#pragma once

namespace velk::tokens {

namespace detail {
// The little of <type_traits> that FnRef needs (the header is a sizeable one).
template <typename T>
struct Referred {
  using type = T;
};
template <typename T>
struct Referred<T&> {
  using type = T;
};
template <typename T>
struct Referred<T&&> {
  using type = T;
};
// `T` is `Self`, or `Self` const.
template <typename T, typename Self>
inline constexpr bool kIsSelf = false;
template <typename Self>
inline constexpr bool kIsSelf<Self, Self> = true;
template <typename Self>
inline constexpr bool kIsSelf<const Self, Self> = true;
}  // namespace detail

// A non-owning reference to a callable, lighter to compile and to call than
// std::function. It must not outlive the callable it refers to.
template <typename Sig>
class FnRef;
template <typename R, typename... A>
class FnRef<R(A...)> {
 public:
  FnRef() = default;  // empty: must not be called
  template <typename F>
  requires(!detail::kIsSelf<typename detail::Referred<F>::type, FnRef>) &&
      requires(F& f, A&&... a) {
    static_cast<R>(f(static_cast<A&&>(a)...));
  }
  FnRef(F&& f)  // NOLINT: implicit on purpose, like std::function
      : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
          return (*static_cast<typename detail::Referred<F>::type*>(o))(static_cast<A&&>(a)...);
        }) {}
  R operator()(A... a) const { return call_(obj_, static_cast<A&&>(a)...); }

 private:
  void* obj_ = nullptr;
  R (*call_)(void*, A...) = nullptr;
};

}  // namespace velk::tokens
