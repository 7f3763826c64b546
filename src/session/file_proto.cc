/*
 * Converts file-stream records to and from JSON. Writers go through PutIf, which leaves out empty
 * strings and zero numbers. Readers go through Take, so a missing key keeps the field's default
 * and any wrong type fails the whole record. Omitting defaults on write and restoring them on read
 * lets every record round-trip unchanged.
 */
#include "session/file_proto.h"

#include "proto/json_text.h"

namespace quillmoor::session {

using nlohmann::json;
using nlohmann::ordered_json;

const base::Error ErrBadFileRecord = base::Error::Fixed("pedido de arquivo inválido");

namespace {

void PutIf(ordered_json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}
void PutIf(ordered_json& j, const char* key, int64_t v) {
  // A size of 0 is left out and reads back as the default 0.
  if (v != 0) j[key] = v;
}

// Reads j[key] into `out` when present; false when it has the wrong type or an
// integer out of range.
template <typename T>
bool Take(const json& j, const char* key, T& out) {
  return proto::GetOptional(j, key, out);
}

ordered_json EntryToJson(const FileEntry& e) {
  ordered_json j;
  j["n"] = e.Name;
  // Only true is written; a missing "d" reads back as false.
  if (e.Dir) j["d"] = true;
  PutIf(j, "s", e.Size);
  j["m"] = e.MTime;
  return j;
}

bool EntryFromJson(const json& j, FileEntry& e) {
  // && stops at the first bad field; the partly filled entry is then thrown away by the caller.
  return j.is_object() && Take(j, "n", e.Name) && Take(j, "d", e.Dir) && Take(j, "s", e.Size) &&
         Take(j, "m", e.MTime);
}

}  // namespace

ordered_json FileReqToJson(const FileReq& r) {
  ordered_json j;
  j["op"] = r.Op;
  PutIf(j, "path", r.Path);
  PutIf(j, "dir", r.Dir);
  PutIf(j, "name", r.Name);
  PutIf(j, "kind", r.Kind);
  PutIf(j, "size", r.Size);
  return j;
}

ordered_json FileRespToJson(const FileResp& r) {
  ordered_json j;
  j["ok"] = r.OK;
  PutIf(j, "error", r.Error);
  PutIf(j, "path", r.Path);
  PutIf(j, "parent", r.Parent);
  if (!r.Entries.empty()) {
    ordered_json list = ordered_json::array();
    for (const FileEntry& e : r.Entries) list.push_back(EntryToJson(e));
    j["entries"] = std::move(list);
  }
  PutIf(j, "kind", r.Kind);
  PutIf(j, "name", r.Name);
  PutIf(j, "size", r.Size);
  PutIf(j, "saved", r.Saved);
  return j;
}

base::Result<FileReq> FileReqFromJson(const json& j) {
  FileReq r;
  if (!j.is_object() || !Take(j, "op", r.Op) || !Take(j, "path", r.Path) ||
      !Take(j, "dir", r.Dir) || !Take(j, "name", r.Name) || !Take(j, "kind", r.Kind) ||
      !Take(j, "size", r.Size)) {
    return base::Fail(ErrBadFileRecord);
  }
  return r;
}

base::Result<FileResp> FileRespFromJson(const json& j) {
  FileResp r;
  if (!j.is_object() || !Take(j, "ok", r.OK) || !Take(j, "error", r.Error) ||
      !Take(j, "path", r.Path) || !Take(j, "parent", r.Parent) || !Take(j, "kind", r.Kind) ||
      !Take(j, "name", r.Name) || !Take(j, "size", r.Size) || !Take(j, "saved", r.Saved)) {
    return base::Fail(ErrBadFileRecord);
  }
  // A missing or null "entries" gives an empty list, matching the writer, which leaves out empty
  // lists.
  if (auto it = j.find("entries"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return base::Fail(ErrBadFileRecord);
    for (const json& e : *it) {
      FileEntry entry;
      // One malformed entry fails the whole response; it is not skipped.
      if (!EntryFromJson(e, entry)) return base::Fail(ErrBadFileRecord);
      r.Entries.push_back(std::move(entry));
    }
  }
  return r;
}

FileResp ErrorResp(std::string text) {
  // OK keeps its default false, so the response reads as a failure.
  FileResp r;
  r.Error = std::move(text);
  return r;
}

}  // namespace quillmoor::session
