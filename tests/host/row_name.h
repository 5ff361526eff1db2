// The name every host table gives its rows in ctest: a row is named in words
// ("silent unit", "UTF-16 LE with its mark") and runs as
// Prefix/Suite.Case/silent_unit, every character other than a letter or a
// digit becoming "_". `ctest -R 'silent_unit$'` runs that row.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace q482test {

template <typename R>
std::string RowName(const ::testing::TestParamInfo<R>& info) {
  std::string name;
  for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace q482test
