// The process entry point.
#include "app/start.hpp"

int main() { return zorbel::app::run(); }
