// The remembered e-mail address, password and destination folder (Vornel.cfg beside the program).
#pragma once

void read_config_file();
void write_config_file();
