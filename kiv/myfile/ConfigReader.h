// Shared state of the configuration scanner and the generated parser. One read at a time.
#ifndef KIV_MYFILE_CONFIGREADER_H
#define KIV_MYFILE_CONFIGREADER_H

extern int config_err;
int configlex();
void configerror(const char* message);
// Hands one assignment to the current target.
void ConfigReaderSetValue(const char* key, const char* value);

#endif
