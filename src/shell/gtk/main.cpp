#include "shell/gtk/run_app.h"

int main() { pictaro::shell::run_app(); }
