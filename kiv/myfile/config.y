/* Grammar of the configuration file: one "key = value" assignment or an empty line per line. */
%{
#include <cstdlib>

#include "myfile/ConfigReader.h"
%}

%define api.prefix {config}
%define parse.trace

%union {
    char* text;
}

%token <text> DECIMAL_TOKEN 257
%token EQUAL_TOKEN 258
%token <text> ID_TOKEN 259
%token <text> STRING_TOKEN 260

%destructor { std::free($$); } <text>

%%

config_list
    : config
    | config_list config
    | error '\n'                                     { ++config_err; }
    ;

config
    : ID_TOKEN EQUAL_TOKEN STRING_TOKEN '\n'         { ConfigReaderSetValue($1, $3); std::free($1); std::free($3); }
    | ID_TOKEN EQUAL_TOKEN DECIMAL_TOKEN '\n'        { ConfigReaderSetValue($1, $3); std::free($1); std::free($3); }
    | '\n'
    ;

%%
