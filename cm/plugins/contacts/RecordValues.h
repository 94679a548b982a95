#ifndef RECORDVALUES_H
#define RECORDVALUES_H

#include <RecordConverter.h>

// A record as a value tree and back, for the messages of the phone book page.
template<class R>
CDataValue toValue(const R &record)
{
    CDataValue value;
    GetDataValueFromStruct(record, value);
    return value;
}

template<class R>
R fromValue(const CDataValue &value)
{
    R record;
    GetStructFromDataValue(value, record);
    return record;
}

#endif // RECORDVALUES_H
