/*
 * Holds the built-in English messages as one array ordered by id and hands them out as QStrings. A
 * message has no stored number, only its place in the array, so inserting or removing a text in
 * the middle would shift the ids of those after it. New texts can only be added at the end.
 */
#include "stringtablefallback.h"

#include <iterator>

namespace {

// Messages 1 to 72, in the program's own English.
const char *const kEnglish[] = {
    "Welcome",
    "Welcome to Updater utility.\n\nThis wizard will help you extract the files needed to execute VREX. This process may take a few seconds. \n\nClick Next to start decompressing.",
    "Loading the EXE file ...",
    "Loading the IMG file ...",
    "Loading the BMP file ...",
    "Loading the string file ...",
    "Loading other files ...",
    "VREX",
    "Serial Port:",
    "Firmware Ver:",
    "Windows Ver:",
    "Mac Ver:",
    "Linux Ver:",
    "NOTICE:\nPlease ensure that the device is inserted and configured properly,all other applications are closed and the PC is using AC power.",
    "Unable to detect the device.",
    "Next",
    "Start",
    "Exit",
    "Getting device status ...",
    "INFO:Please remove device and retry!",
    "ERROR:Read firmware version error!",
    "ERROR:Read firmware flash type error!",
    "ERROR:Flash type not match!",
    "ERROR:Verify SPC error!",
    "Reading config.xml ...",
    "ERROR:Read config.xml error!",
    "Compare config.xml ...",
    "WARN:Device in download mode ...",
    "Writing static NV items ...",
    "ERROR:Writing static NV item error!",
    "Downloading helmdeck ...",
    "ERROR:Download helmdeck error!",
    "Downloading perso.txt ...",
    "ERROR:Downloading perso.txt error!",
    "ERROR:Downloading simlock error!",
    "Downloading config.xml ...",
    "ERROR:Download config.xml error!",
    "ERROR:Fail to open port!",
    "Downloading PRG ...",
    "Downloading images ...",
    "WARN:Please remove the device and re-download!",
    "Close serial port ...",
    "ERROR:Download PRG error!",
    "ERROR:Download images error!",
    "ERROR:Parse config.xml error.",
    "Compare error:",
    "ERROR:The customer ID not match!",
    "Downloading ...",
    "Opening serial port ...",
    "Preparing download data ...",
    "Download OK!",
    "Help",
    "About",
    "Update completed successfully! Please plug out the device from PC. Uninstall the old connection manager if have. Reload the battery from the device if have.",
    "16",
    "Version:",
    "ERROR:IMG package not match!",
    "Device in download mode ...",
    "Open device error!",
    "Restart device",
    "Download failed!",
    "ERROR:Parse qcn error.",
    "ERROR:dynamic_nv version not match!",
    "ERROR:The Firmware version not be supported!",
    "ERROR:Write composition id error!",
    "ERROR:Write software config error!",
    "ERROR:Write band config error!",
    "ERROR:Create BMP file error!",
    "ERROR:Create ICON file error!",
    "ERROR:Create help file error!",
    "Language",
    "English",
};

} // namespace

// The result has two kinds of emptiness that callers must keep apart: a null string means the id
// is unknown, and StringTable::messageText tests isNull to decide whether to go on to the loaded
// table.
QString builtInMessageText(int id)
{
    // The upper bound comes from the array itself, so it follows when a text is added. With 72
    // texts, ids 0 and 73 both give null, and so does a negative id.
    if (id < 1 || id > int(std::size(kEnglish)))
        return QString();
    // Ids start at 1 and the array at 0: id 45 reads kEnglish[44], the config.xml parse error.
    return QString::fromLatin1(kEnglish[id - 1]);
}
