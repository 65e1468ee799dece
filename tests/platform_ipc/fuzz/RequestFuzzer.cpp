// Feeds arbitrary lines to the reading of requests and replies on vpnd's and the writer's sockets.
// Each line is a request, a reply or a refusal with a reason, and the refusal's answer can always be
// sent; nothing is thrown (an exception that escapes ends the run as a crash).

#include "platform/ipc/JsonLine.h"

#include "tests/support/FuzzFinding.h"

using vorka::test::finding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorka::ipc;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto request = readRequest(line);
    if (!request.id.is_null() && !request.id.is_string() && !request.id.is_number_integer())
        finding("an id that is neither text nor a whole number", request.id.dump());
    if (!request.op.empty()) {
        if (!request.error.empty()) finding("an op beside a reason", request.error);
        if (!request.body.is_object() || request.id.is_null()) finding("an op without its request", "");
        (void)vorka::ipc::line(reply(request.id, request.body));
    }
    // What vpnd and the writer answer a line they cannot take.
    const auto answer = vorka::ipc::line(failure(request.id, 1, "malformed request: " + request.error));
    if (answer.empty() || answer.back() != '\n' || answer.find('\n') != answer.size() - 1)
        finding("an answer that is not one line", answer);
    if (const auto reply = readReply(line); reply && !reply->ok && reply->message.empty() && reply->code == 0)
        (void)reply->body.dump();
    return 0;
}
