// Where the run's console text goes. With the band counts on standard output
// (-o -), the console text goes to standard error instead, so that standard
// output holds the counts alone.
#pragma once

// From this call on, whatever is written to standard output (std::cout)
// reaches standard error, or the null device where standard error is closed;
// counts_descriptor() is then a copy of the standard output the process
// started with. Call once, before any console text.
void send_console_to_standard_error();

// True once send_console_to_standard_error has sent the console text away.
bool console_on_standard_error();

// The descriptor an output on standard output writes to: 1, or the copy made
// when the console text went to standard error.
int counts_descriptor();
