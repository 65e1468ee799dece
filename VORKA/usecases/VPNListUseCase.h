#pragma once

#include "api/models/ServiceModel.h"
#include "api/transport/BodyModel.h"

#include <cstdint>
#include <stop_token>
#include <vector>

namespace vorka::api {
class APIManager;
}

namespace vorka::app {

// One page of the member's lines.
struct ServicePage {
    std::vector<api::ServiceModel> services;
    api::PaginationModel pagination;
};

// The member's lines, page by page. Blocking; errors pass through unchanged.
class VPNListUseCase {
public:
    explicit VPNListUseCase(api::APIManager* apiManager); // required

    ServicePage fetchServices(std::int64_t page, std::int64_t size, std::stop_token token = {});

private:
    api::APIManager& apiManager_;
};

} // namespace vorka::app
