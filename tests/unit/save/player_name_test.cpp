// The player's name: the rule, and what a login name that breaks it plays as.
#include "player_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlayerName, ALoginNameThatBreaksTheRuleBecomesOneThatKeepsIt) {
  struct Case {
    std::string login;
    std::string name;
  };
  for (const Case& c : {Case{"alice", "alice"},
                        {"john.doe", "john_doe"},
                        {"DOMAIN\\user", "DOMAIN_user"},
                        {"\xc3\xa9mile", "__mile"},
                        {"a b\tc\n", "a_b_c_"},
                        {"a-much-longer-login-name", "a-much-longer-login-"},
                        {"-dash", "_dash"},
                        {"", "player"}}) {
    SCOPED_TRACE(c.login);
    EXPECT_EQ(player_name::from_login(c.login), c.name);
    EXPECT_TRUE(player_name::valid(player_name::from_login(c.login)));
  }
}

TEST(PlayerName, TheLoginNameIsTheUsersAndAlwaysAName) {
  // Whatever the account database or $LOGNAME hold, the game gets a valid name.
  for (const char* logname : {static_cast<const char*>(nullptr), "", "x.y", "bob"})
    EXPECT_TRUE(player_name::valid(player_name::of_login(logname))) << (logname ? logname : "(unset)");
}

}  // namespace
