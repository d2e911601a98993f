/*
 * Hands the process to start_shell, which ends it and never returns.
 */
#include "main/start_shell.h"

int main() { pelora::shell::start_shell(); }
