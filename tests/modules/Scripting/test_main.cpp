#include <gtest/gtest.h>

#include <locale>

int main(int argc, char** argv) {
  // The C++ library fills its table of narrowed characters lazily; the
  // playout's and the cartwall's command threads compile regular expressions
  // at the same moment here, so the table is filled before they start.
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (int c = 0; c < 256; ++c) ctype.narrow(static_cast<char>(c), '\0');
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
