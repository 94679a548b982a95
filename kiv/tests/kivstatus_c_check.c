/* The status header must stay usable from C. */
#include "kivstatus.h"

int kiv_status_from_c(void)
{
    tKIVStatus s = eKS_DirectoryNotFoundError;
    return (int)s + (int)eKS_Ok;
}
