// The commands of the metoz tool; each takes the whole command line (argv[1]
// is the command's name) and returns the exit status.
#pragma once

namespace tool {

int cmd_sample(int argc, char **argv);
int cmd_query(int argc, char **argv);
int cmd_info(int argc, char **argv);
int cmd_map(int argc, char **argv);

}  // namespace tool
