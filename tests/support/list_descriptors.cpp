// A program that writes down the descriptors it was started with, one a line
// as "<number> <what it refers to>", into the file named by its argument
// (written beside it first and renamed into place, so that a reader never
// sees half of it). Its own listing of /proc/self/fd is left out.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::map<int, std::string> open;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return 1;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = std::atoi(name.c_str());
    if (fd == ::dirfd(listing)) continue;
    char target[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target);
    open[fd] = length < 0 ? "?" : std::string(target, static_cast<std::size_t>(length));
  }
  ::closedir(listing);
  const std::string report = argv[1];
  {
    std::ofstream out(report + ".part");
    for (const auto& [fd, target] : open) out << fd << ' ' << target << '\n';
    if (!out) return 1;
  }
  return std::rename((report + ".part").c_str(), report.c_str()) == 0 ? 0 : 1;
}
