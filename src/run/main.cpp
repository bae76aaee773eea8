/*
 * Hands over to run_bandcount, which ends the process itself.
 */
#include "run/run_driver.h"

int main(int argc, char** argv)
{
    run_bandcount(argc, argv);
}
