#include "platform/ipc/JsonLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ipc = vorka::ipc;
using Json = nlohmann::json;

namespace {

// What the services answer a line with: its op when it is a request, else why not, by the id the
// line gave when one was read before the fault. A number no double holds once escaped the reader
// as an exception and ended root's service.
TEST(JsonLine, ALineThatCannotBeReadIsRefusedWithItsReasonAndItsId) {
    struct Case {
        const char* name;
        std::string line;
        Json id;
        std::string op;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a request", R"({"id":1,"op":"version"})", 1, "version", ""},
        {"a number out of range", R"({"id":1,"op":"version","x":1e400})", 1, "",
         "a number out of range: 1e400"},
        {"below a double's range", R"({"id":"a","op":"version","x":-1.8e308})", "a", "",
         "a number out of range: -1.8e308"},
        {"309 digits", R"({"id":3,"op":"start","identifier":)" + std::string(309, '9') + "}", 3, "",
         "a number out of range: " + std::string(177, '9') + "..."},
        {"the id itself", R"({"id":1e400,"op":"version"})", nullptr, "", "a number out of range: 1e400"},
        {"the number before the id", R"({"x":[1e999],"id":4,"op":"version"})", nullptr, "",
         "a number out of range: 1e999"},
        {"too deep", R"({"id":5,"op":"save","p":)" + std::string(100, '[') + std::string(100, ']') + "}", 5,
         "", "nested deeper than 64 levels"},
        {"invalid UTF-8", "{\"id\":6,\"op\":\"version\",\"x\":\"\xff\"}", nullptr, "",
         "parse error at line 1, column 29: syntax error while parsing value - invalid string: ill-formed "
         "UTF-8 "
         "byte; last read: '\"\\xff'"},
        {"NUL", std::string("{\"id\":7,\"op\":\"version\"}\0", 24), nullptr, "", "a NUL byte at offset 23"},
        {"not an object", "[1]", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        ipc::Request request;
        ASSERT_NO_THROW(request = ipc::readRequest(c.line)) << c.name;
        EXPECT_EQ(request.id, c.id) << c.name;
        EXPECT_EQ(request.op, c.op) << c.name;
        EXPECT_EQ(request.error, c.error) << c.name;
    }
}

TEST(JsonLine, AReplyWithANumberOutOfRangeIsNoReply) {
    EXPECT_FALSE(ipc::readReply(R"({"id":1,"ok":true,"x":1e400})"));
    EXPECT_TRUE(ipc::readReply(R"({"id":1,"ok":true,"x":1e300})"));
}

} // namespace
