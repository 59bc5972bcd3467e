#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quenmarta::mac::testing {

// Names each case of a parameterised test after its `name` member.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
    return param_info.param.name;
  }
};

}  // namespace quenmarta::mac::testing
