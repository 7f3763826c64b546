#pragma once
// quillmoor view ID: the technician's side without a window; see view_cmd.cc.

namespace quillmoor::cli {

int View(int argc, char** argv);

}  // namespace quillmoor::cli
