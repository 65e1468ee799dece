#include "VORKA/window/GraphicsChoice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vorka::app {
namespace {

// The software scene graph unless the user named a renderer through one of Qt's own variables; an
// empty one names none, as Qt reads it.
TEST(GraphicsChoice, SoftwareUnlessTheUserChose) {
    struct Case {
        const char* name;
        std::map<std::string, QString> environment;
        bool software;
    };
    const std::vector<Case> cases{
        {"nothing set", {}, true},
        {"QT_QUICK_BACKEND", {{"QT_QUICK_BACKEND", "rhi"}}, false},
        {"QSG_RHI_BACKEND", {{"QSG_RHI_BACKEND", "opengl"}}, false},
        {"both empty", {{"QT_QUICK_BACKEND", ""}, {"QSG_RHI_BACKEND", ""}}, true},
        {"another Qt variable", {{"QSG_RENDER_LOOP", "basic"}}, true},
    };
    for (const Case& c : cases) {
        const auto api = defaultGraphicsApi([&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? QString() : found->second;
        });
        EXPECT_EQ(api == QSGRendererInterface::Software, c.software) << c.name;
        EXPECT_EQ(api.has_value(), c.software) << c.name;
    }
}

} // namespace
} // namespace vorka::app
