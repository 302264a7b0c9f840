// The launcher takes no arguments and reads no environment: everything starts from its own folder.
#include "launcher/arranque.h"

int main() { return zenth::arrancar_launcher(); }
