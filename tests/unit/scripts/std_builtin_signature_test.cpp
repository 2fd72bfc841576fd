// QN_StdBuiltinSignature: the built-ins' and host functions' signatures as
// tools read them, with no program loaded, and what it gives for names
// that are neither.
#include <gtest/gtest.h>

#include "QN_StdBlocks.h"
#include "TestEngine.h"

namespace {

int Echo(void*, const QN_Variable*, int, QN_Variable*, char*, int) { return 1; }

TEST(StdBuiltinSignature, GivesTheMasksOfBuiltins) {
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    int result = 0, masks[4] = {0, 0, 0, 0};
    ASSERT_EQ(QN_StdBuiltinSignature(engine, "substr", &result, masks, 4), 3);
    EXPECT_EQ(result, TOKEN_STRING);
    EXPECT_EQ(masks[0], TOKEN_STRING);
    EXPECT_EQ(masks[1], TOKEN_NUMBER);
    EXPECT_EQ(masks[2], TOKEN_NUMBER);
    ASSERT_EQ(QN_StdBuiltinSignature(engine, "len", &result, masks, 4), 1);
    EXPECT_EQ(result, TOKEN_NUMBER);
    EXPECT_EQ(masks[0], TOKEN_STRING | TOKEN_NUMLIST | TOKEN_STRLIST);
    EXPECT_EQ(QN_StdBuiltinSignature(engine, "readline", &result, nullptr, 0), 0);
    EXPECT_EQ(result, TOKEN_STRING);
    // maxArgs bounds what is written, not the count given back.
    int one[1] = {0};
    EXPECT_EQ(QN_StdBuiltinSignature(engine, "split", nullptr, one, 1), 2);
    EXPECT_EQ(one[0], TOKEN_STRING);
}

TEST(StdBuiltinSignature, GivesHostFunctionsAndRefusesOtherNames) {
    qntest::RecordingEngine engine;
    QN_AddStdBlocks(engine);
    const int types[2] = {TOKEN_NUMLIST, TOKEN_STRING};
    ASSERT_EQ(QN_StdAddFunction(engine, "host", -1, types, 2, &Echo, nullptr), 1);
    int result = 0, masks[2] = {0, 0};
    ASSERT_EQ(QN_StdBuiltinSignature(engine, "host", &result, masks, 2), 2);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(masks[0], TOKEN_NUMLIST);
    EXPECT_EQ(masks[1], TOKEN_STRING);
    for (const char* name : {"print", "num", "str", "while", "nothing", ""})
        EXPECT_EQ(QN_StdBuiltinSignature(engine, name, &result, masks, 2), -1) << name;
    EXPECT_EQ(QN_StdBuiltinSignature(engine, nullptr, &result, masks, 2), -1);
    qntest::RecordingEngine bare;  // no standard blocks
    EXPECT_EQ(QN_StdBuiltinSignature(bare, "len", &result, masks, 2), -1);
}

}  // namespace
