// One global integer, visible to other source files, starting at zero.
int placeholder_core = 0;
