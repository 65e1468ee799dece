#include "platform/net/Nftables.h"

#include <nftables/libnftables.h>

#include <stdexcept>

namespace vorka::net {

using nlohmann::json;

void Nftables::Free::operator()(nft_ctx* ctx) const {
    nft_ctx_free(ctx);
}

Nftables::Nftables() : ctx_(nft_ctx_new(NFT_CTX_DEFAULT)) {
    if (!ctx_) throw std::runtime_error("cannot use nftables");
    // JSON in (the flag makes the batch read as JSON) and out, errors kept for the message.
    nft_ctx_output_set_flags(ctx_.get(), NFT_CTX_OUTPUT_JSON);
    nft_ctx_buffer_output(ctx_.get());
    nft_ctx_buffer_error(ctx_.get());
}

std::optional<json> Nftables::ask(const json& batch) {
    const std::string text = json{{"nftables", batch}}.dump();
    if (nft_run_cmd_from_buffer(ctx_.get(), text.c_str()) != 0) {
        nft_ctx_get_error_buffer(ctx_.get()); // read, so that the next command's error is its own
        return std::nullopt;
    }
    return json::parse(nft_ctx_get_output_buffer(ctx_.get()), nullptr, false);
}

void Nftables::run(const json& batch, const std::string& action) {
    const std::string text = json{{"nftables", batch}}.dump();
    if (nft_run_cmd_from_buffer(ctx_.get(), text.c_str()) == 0) return;
    std::string error = nft_ctx_get_error_buffer(ctx_.get());
    while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
        error.pop_back();
    throw std::runtime_error("cannot " + action + " in nftables" +
                             (error.empty() ? std::string() : ": " + error));
}

} // namespace vorka::net
