// Connection strings and ConfigDSN attribute lists as the driver reads them.
#include "platform/odbc/ConnectionString.h"

#include <gtest/gtest.h>

using tallywick::platform::odbc::ConnectionString;

namespace {

// One lookup: the text parsed, the key asked for, the value Get must return and whether it must
// report the key as found.
struct Case {
    const char* text;
    const char* key;
    const char* expected;
    bool found;
};

TEST(ConnectionString, ReadsValuesAsTheDriverManagerPassesThem)
{
    // Among these cases, "dsn" finds DSN regardless of case, a repeated DBQ keeps its first value,
    // and an unclosed brace still yields the rest of the text.
    const Case cases[] = {
        {"DSN=Tallywick;PWD=;DBQ=/a/b.mdb", "DBQ", "/a/b.mdb", true},
        {"DSN=Tallywick;PWD=;DBQ=/a/b.mdb", "dsn", "Tallywick", true},
        {"DSN=Tallywick;PWD=;DBQ=/a/b.mdb", "PWD", "", true},
        {"DBQ={/a/x;y.mdb};DSN=T", "DBQ", "/a/x;y.mdb", true},
        {"DBQ={/a/x;y.mdb};DSN=T", "DSN", "T", true},
        {"DBQ={a}}b};", "DBQ", "a}b", true},
        {"  DBQ =  /a b.mdb  ;", "DBQ", "/a b.mdb", true},
        {"DBQ={ /spaced } ;X=1", "DBQ", " /spaced ", true},
        {"DBQ=/first;DBQ=/second", "DBQ", "/first", true},
        {"junk;DBQ=/a", "DBQ", "/a", true},
        {"DSN=Tallywick", "DBQ", "", false},
        {"DBQ={unterminated", "DBQ", "unterminated", true},
        {"", "DSN", "", false},
    };
    for (const Case& c : cases) {
        // Starts opposite to the expected flag, so the check proves Get wrote it.
        bool found = !c.found;
        EXPECT_EQ(ConnectionString::Parse(c.text).Get(c.key, &found), c.expected) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST(ConnectionString, ReadsAttributeLists)
{
    // The last "\0" and the literal's own terminator end the list with two NULs.
    const char list[] = "DSN=Tallywick\0DBQ=/a;b.mdb\0NoValue\0Timeout= 200 \0";
    const ConnectionString parsed = ConnectionString::ParseAttributeList(list);
    EXPECT_EQ(parsed.Get("DSN"), "Tallywick");
    EXPECT_EQ(parsed.Get("DBQ"), "/a;b.mdb");
    EXPECT_EQ(parsed.Get("Timeout"), "200");
    // "NoValue" has no '=' and adds no pair, leaving three.
    EXPECT_EQ(parsed.Pairs().size(), 3u);
    EXPECT_TRUE(ConnectionString::ParseAttributeList(nullptr).Pairs().empty());
}

} // namespace
