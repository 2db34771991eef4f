// The generated declarations of the growth series, shared by the core
// benchmark and the instruction counter.
#pragma once

#include <cstddef>
#include <string>

namespace velk::bench {

// Manual proof: the path that does per-field work (conversions and bounds).
inline std::string wide_struct(std::size_t n) {
  std::string s = "#[derive(Velkable)]\n#[velk(prove_covariance_manually)]\nstruct Wide<'x> {\n";
  for (std::size_t i = 0; i < n; ++i) {
    s += "    f" + std::to_string(i) + (i % 2 ? ": u32,\n" : ": &'x str,\n");
  }
  return s + "}\n";
}

inline std::string wide_enum(std::size_t n) {
  std::string s = "#[derive(Velkable)]\n#[velk(prove_covariance_manually)]\nenum Many<'x> {\n";
  for (std::size_t i = 0; i < n; ++i) {
    s += "    V" + std::to_string(i) + (i % 2 ? "(u32),\n" : " { a: &'x str },\n");
  }
  return s + "}\n";
}

inline std::string deep_field(std::size_t depth) {
  std::string ty = "&'x str";
  for (std::size_t i = 0; i < depth; ++i) ty = "Option<" + ty + ">";
  return "#[derive(Velkable)]\nstruct Deep<'x> {\n    f: " + ty + ",\n}\n";
}

}  // namespace velk::bench
