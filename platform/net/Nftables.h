#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

struct nft_ctx;

namespace vorka::net {

// One session of the kernel's nftables through libnftables, spoken in its JSON form: batches this
// program wrote, never text another party chose.
class Nftables {
public:
    Nftables();

    // Runs `batch` (the array under "nftables") as one transaction. Throws std::runtime_error
    // "cannot <action> in nftables", with nftables' own reason where it gives one.
    void run(const nlohmann::json& batch, const std::string& action);
    // What nftables printed for `batch`, as JSON; none when the command failed.
    std::optional<nlohmann::json> ask(const nlohmann::json& batch);

private:
    struct Free {
        void operator()(nft_ctx* ctx) const;
    };
    std::unique_ptr<nft_ctx, Free> ctx_;
};

} // namespace vorka::net
