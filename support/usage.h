// The usage text of the tools started by the front end.
#pragma once

// Write banner to standard error, then the lines that point to the front end
// and to the web site to standard output.
void print_usage(const char* banner);
