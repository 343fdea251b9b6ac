// A link re-pointed at one call of the I/O seam: what a local account that
// may write in a folder on an area's path does between the area's
// judgement and an engine's write there.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "mv/io.h"

namespace testsupport {

class RePointAt : public mv::io::Calls {
 public:
  // At the first call of `kind` whose name (or target) ends with `name`,
  // `link` is made to lead to `to` before the call is made.
  RePointAt(mv::io::Call kind, std::string name, std::filesystem::path link, std::filesystem::path to)
      : kind_(kind), name_(std::move(name)), link_(std::move(link)), to_(std::move(to)) {}
  bool fired() const { return fired_; }

  int open(const char* path, int flags, mode_t mode) override {
    fire(mv::io::Call::Open, path);
    return Calls::open(path, flags, mode);
  }
  int openat(int dir, const char* path, int flags, mode_t mode) override {
    fire(mv::io::Call::Open, path);
    return Calls::openat(dir, path, flags, mode);
  }
  int rename(const char* from, const char* to, unsigned flags) override {
    fire(mv::io::Call::Rename, to);
    return Calls::rename(from, to, flags);
  }
  int unlink(int dir, const char* name, int flags) override {
    fire(mv::io::Call::Unlink, name);
    return Calls::unlink(dir, name, flags);
  }
  int mkdirat(int dir, const char* name, mode_t mode) override {
    fire(mv::io::Call::MakeFolder, name);
    return Calls::mkdirat(dir, name, mode);
  }

 private:
  void fire(mv::io::Call kind, std::string_view name) {
    if (fired_ || kind != kind_ || !name.ends_with(name_)) return;
    fired_ = true;
    std::filesystem::remove(link_);
    std::filesystem::create_directory_symlink(to_, link_);
  }
  const mv::io::Call kind_;
  const std::string name_;
  const std::filesystem::path link_, to_;
  bool fired_ = false;
};

}  // namespace testsupport
