/*
 * Runs one DownloadFunction, which lives on the worker thread's stack.
 */
#include "DlThread.h"

#include "DownloadFunction.h"

void DlThread::run()
{
    DownloadFunction function(m_app);
    function.run();
}
