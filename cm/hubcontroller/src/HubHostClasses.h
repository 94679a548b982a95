#ifndef HUBHOSTCLASSES_H
#define HUBHOSTCLASSES_H

// Enters with the object factory every control class the GUI host offers description files: the
// skin library's host controls, then the six skinned widgets of libSkinWidgets.
void registerHostClasses();

#endif // HUBHOSTCLASSES_H
