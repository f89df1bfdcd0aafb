#include "main/run_app.h"

int main(int argc, char** argv) {
    return vocaria::run_app(argc, argv);
}
