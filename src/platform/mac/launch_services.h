#pragma once

#include <cstdint>
#include <string>

namespace quenmarta::mac {

// The role of an application that views a content type.
inline constexpr std::uint32_t kViewerRole = 2;

// The older default-handler registration of the system. Each call returns
// the system's status: 0 on success.
class ILaunchServices {
 public:
  virtual ~ILaunchServices() = default;
  virtual std::int32_t SetDefaultHandlerForUrlScheme(const std::string& scheme,
                                                     const std::string& bundle_identifier) = 0;
  virtual std::int32_t SetDefaultRoleHandlerForContentType(
      const std::string& content_type, std::uint32_t role,
      const std::string& bundle_identifier) = 0;
  // The system's identifier of the HTML content type.
  virtual std::string HtmlContentType() const = 0;
};

}  // namespace quenmarta::mac
