/*
 * Starts the measured sizes at zero, the same value the reader stores for a picture that does not
 * load.
 */
#include "StyleParam.h"

StyleParam::StyleParam()
    : nSliderHoriHandleWidth(0), nSliderHoriHandleHeight(0), nSliderHoriGrooveHeight(0),
      nSliderVertHandleWidth(0), nSliderVertHandleHeight(0), nSliderVertGrooveWidth(0), nRadioWidth(0),
      nRadioHeight(0), nCheckWidth(0), nCheckHeight(0), nSortArrowWidth(0)
{
}

StyleParam::~StyleParam() = default;
