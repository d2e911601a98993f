/*
 * Checks validate_taxpayer_id against a table of kind and value pairs, each with the verdict it
 * must give, and checks that seniat_search_field_id maps each of the two kinds to its form field
 * name. The rows cover the exact accepted forms and their near misses: letter case, one digit too
 * few or too many, separators, leading or trailing spaces, non-ASCII digits, unknown or
 * differently cased kinds, and a value of one kind given under the other.
 */
#include "commands/seniat/taxpayer_id.h"

#include <gtest/gtest.h>

#include <string>

namespace pelora::commands {
namespace {

// One case: the kind name exactly as passed, the value to check, and whether validation must
// accept it.
struct Row {
  std::string kind;
  std::string value;
  bool passes;
};

TEST(ValidateTaxpayerId, AcceptsOnlyTheTwoExactForms) {
  const Row rows[] = {
      // RIF: one of VEJGPC, upper case, then nine ASCII digits.
      {"rif", "V123456789", true},
      {"rif", "E123456789", true},
      {"rif", "J000000000", true},
      {"rif", "G987654321", true},
      {"rif", "P111111111", true},
      {"rif", "C222222222", true},
      {"rif", "v123456789", false},
      {"rif", "j123456789", false},
      {"rif", "A123456789", false},
      {"rif", "X123456789", false},
      {"rif", "V12345678", false},
      {"rif", "V1234567890", false},
      {"rif", "V-12345678", false},
      {"rif", "V12345678-9", false},
      {"rif", "V 12345678", false},
      {"rif", "V1234.5678", false},
      {"rif", " V123456789", false},
      {"rif", "V123456789 ", false},
      {"rif", "1234567890", false},
      {"rif", "VV23456789", false},
      {"rif", "", false},
      // Cédula: 6 to 8 ASCII digits, nothing else.
      {"cedula", "123456", true},
      {"cedula", "1234567", true},
      {"cedula", "12345678", true},
      {"cedula", "000000", true},
      {"cedula", "12345", false},
      {"cedula", "123456789", false},
      {"cedula", " 1234567", false},
      {"cedula", "1234567 ", false},
      {"cedula", "12.345.678", false},
      {"cedula", "1234.567", false},
      {"cedula", "V1234567", false},
      {"cedula", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96",
       false},                                                // six full-width digits
      {"cedula", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4", false},  // four Arabic-Indic digits, 8 bytes
      {"cedula", "", false},
      // The kind must be exactly one of the two.
      {"RIF", "V123456789", false},
      {"Rif", "V123456789", false},
      {"CEDULA", "12345678", false},
      {"Cedula", "12345678", false},
      {"cédula", "12345678", false},
      {"rif ", "V123456789", false},
      {"", "12345678", false},
      {"pasaporte", "12345678", false},
      // Each kind has its own form.
      {"rif", "12345678", false},
      {"cedula", "V123456789", false},
  };
  for (const Row& row : rows) {
    // EXPECT_EQ lets every row run even after one fails. The message prints both strings escaped,
    // so rows that differ only in spaces or multi-byte characters can still be told apart.
    EXPECT_EQ(validate_taxpayer_id(row.kind, row.value), row.passes)
        << "kind " << testing::PrintToString(row.kind) << ", value "
        << testing::PrintToString(row.value);
  }
}

// For both accepted kinds, the search field id is the kind with p_ in front.
TEST(ValidateTaxpayerId, SearchFieldFollowsTheKind) {
  EXPECT_EQ(seniat_search_field_id("rif"), "p_rif");
  EXPECT_EQ(seniat_search_field_id("cedula"), "p_cedula");
}

}  // namespace
}  // namespace pelora::commands
