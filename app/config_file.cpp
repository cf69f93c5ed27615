#include "config_file.h"

void read_config_file() {}
void write_config_file() {}
