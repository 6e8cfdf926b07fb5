#include "shell/gtk/run_app.h"

int main(int argc, char** argv) { pictaro::shell::run_app(argc, argv); }
