// ordalo-login, the login helper as shipped: the helper's core and nothing beside it.

#include "helpercore.h"

int main(int argc, char** argv)
{
    loginhelper::helperMain(argc, argv);
}
