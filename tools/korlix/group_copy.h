// The Linux side of `korlix driver allow GROUP`: the members of a group use
// the ports through a copy of korlix that only they may run and that holds
// CAP_SYS_RAWIO. Without the capability nobody but root reaches a port; with
// it, korlix keeps to the parallel ports found and root's /etc/korlix/ports.
#pragma once

#include <string>

namespace korlix::cli {

// Copies the running program to `path` (through a new file renamed over it,
// so a copy in use is never half written): owner root, group `group` (a name
// or a number), mode 0750, capability cap_sys_rawio=ep. Returns what went
// wrong, in words, or nothing. Root's to do.
std::string install_group_copy(const std::string& group, const std::string& path);

// The copy's default place: /usr/local/bin/korlix-GROUP.
std::string default_group_copy_path(const std::string& group);

}  // namespace korlix::cli
