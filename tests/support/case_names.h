#pragma once

// Names of the cases of a parametrized suite, made from the case itself, so that a name stays the
// same from build to build, `ctest -R` can pick one, and a failure says which case it was.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace support {

/// "<position>_<text>": the case's position in its table (which keeps names unique), then its
/// text with every run of characters other than letters and digits made one "_", cut to 60.
inline std::string caseName(std::size_t position, std::string_view text) {
    std::string name = std::to_string(position) + "_";
    bool gap = false;
    for (unsigned char c : text) {
        if (name.size() >= 62) break;
        if (std::isalnum(c)) {
            if (gap && name.back() != '_') name += '_';
            name += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    while (name.back() == '_') name.pop_back();
    return name;
}

/// A name generator for INSTANTIATE_TEST_SUITE_P naming each case after its member `field`:
///     INSTANTIATE_TEST_SUITE_P(Jet, Statements, testing::ValuesIn(kStatements), support::NameAfter(&StatementCase::jet));
template <class Case, class Text>
auto NameAfter(Text Case::*field) {
    return [field](const testing::TestParamInfo<Case>& info) { return caseName(info.index, info.param.*field); };
}

}  // namespace support
