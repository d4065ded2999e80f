// Which characters make words when wrapping: Unicode letters and numbers (general categories L*
// and N*) and the underscore; for the hyphen rule, any of those but a decimal digit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_log.hpp"

namespace {

using Lines = std::vector<std::string>;

// The wrapper once took its classes from the C library, which files fractions and superscripts
// under punctuation, some combining marks and circled letters under letters, and the decimal
// digits of other scripts under letters; each case below came out differently that way.
TEST(WrapClasses, WordCharactersAndLettersFollowTheUnicodeCategories) {
  struct Case {
    const char* why;
    std::string text;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"a fraction (No) may lead a dash", "xx \u00bd--abc", {"xx \u00bd--", "abc"}},
      {"a fraction may follow a dash", "xx ab--\u00bd", {"xx ab", "--\u00bd"}},
      {"a superscript (No) is a letter for the hyphen rule", "xx ab-\u00b2\u00b2", {"xx ab-", "\u00b2\u00b2"}},
      {"an Arabic-Indic digit (Nd) is no letter", "xx ab-\u0663\u0663", {"xx", "ab-\u0663\u0663"}},
      {"an Arabic-Indic digit is a word character", "xx \u0663--ab", {"xx \u0663--", "ab"}},
      {"a combining mark (Mn) is no word character", "xx a\u0345--bc", {"xx", "a\u0345--bc"}},
      {"a circled letter (So) is no word character", "xx \u24d0--bc", {"xx", "\u24d0--bc"}},
      {"accented letters are letters", "xx \u00e9\u00e9-\u00e9\u00e9", {"xx \u00e9\u00e9-", "\u00e9\u00e9"}},
      {"the no-break space is no word character", "xx a\u00a0--bc", {"xx", "a\u00a0--bc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MessageLog::wrap(c.text, 6), c.expected);
  }
}

}  // namespace
