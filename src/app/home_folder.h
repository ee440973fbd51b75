#pragma once
// Where the program keeps word.ini, tarnwick.ini and qr.png.
//
// TARNWICK_HOME when it is set. Else the executable's folder, as long as the program runs
// from where it was built: that folder is writable and is not a "bin" folder. An installed
// program (in a bin folder, or in one the user cannot write) keeps them in
// $XDG_DATA_HOME/tarnwick, by default ~/.local/share/tarnwick, made with mode 0700; a
// word.ini or tarnwick.ini that lies in the executable's folder is copied there the first
// time, so rules set up beside the program are kept.

#include <string>

namespace tarnwick {

struct HomeInputs {
  std::string tarnwick_home;  // TARNWICK_HOME ("" when unset)
  std::string exe_dir;        // the executable's folder
  std::string xdg_data_home;  // XDG_DATA_HOME ("" when unset)
  std::string user_home;      // HOME, or the password database's home folder
};

// The environment's values for the inputs.
HomeInputs home_inputs_from_environment(const std::string& exe_dir);

struct HomeFolder {
  std::string path;
  // True when `path` is the per-user data folder (it is made, and seeded from exe_dir).
  bool per_user = false;
  // Why no folder could be chosen ("" when one was).
  std::string error;
};

// Decides the folder; touches nothing.
HomeFolder choose_home_folder(const HomeInputs& inputs);

// Makes a per-user folder (missing parents too, each 0700) and copies word.ini and
// tarnwick.ini from `exe_dir` into it where it has none. "" on success, else the reason.
std::string prepare_home_folder(const HomeFolder& home, const std::string& exe_dir);

}  // namespace tarnwick
