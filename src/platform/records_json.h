#pragma once
// JSON forms of the platform records, with their keys and omission rules:
// Screen {"i","x","y","w","h","primary"?,"name"?}, Info {"host","user","os"},
// Disk {"name","total","free"}, SysInfo {... "manufacturer"?, "model"?, "disks"?,
// "ips"?, "boot" as RFC 3339 text ...}. Decoding ignores unknown keys and treats
// missing ones as empty; a value of the wrong type is an error.

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "platform/platform.h"

namespace quillmoor::platform {

nlohmann::ordered_json ToJson(const Screen& s);
nlohmann::ordered_json ToJson(const Info& i);
nlohmann::ordered_json ToJson(const SysInfo& s);

base::Result<Screen> ScreenFromJson(const nlohmann::json& j);
base::Result<Info> InfoFromJson(const nlohmann::json& j);
base::Result<SysInfo> SysInfoFromJson(const nlohmann::json& j);

}  // namespace quillmoor::platform
