#include "toolkit/ofMain.h"
int main() { return 0; }
