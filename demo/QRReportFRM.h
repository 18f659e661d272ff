#pragma once
// The report window: a title band with the demo's title, its picture and the date, then the main
// window's pivot grid laid into the report by the report bridge.

#include "bridges/kvQR.h"
#include "platform/report/qrControls.h"
#include "platform/report/qrReport.h"
#include "platform/ui/qt/Forms.h"

namespace vxdemo {

using namespace plat;
using namespace kv;

class TfmQRReport : public TForm {
public:
    // The grid the report prints (the main window's).
    TfmQRReport(TComponent* AOwner, TCustomQuarlexGrid* Grid);

    TQuickRep* QuickRep = nullptr;
    TQRBand* TitleBand1 = nullptr;
    TQRLabel* QRLabel1 = nullptr;
    TQRImage* QRImage1 = nullptr;
    TQRSysData* QRSysData1 = nullptr;
    TQRTrelmGridBand* QRTrelmGridBand1 = nullptr;
    TQRTrelmGridControl* QRTrelmGridControl1 = nullptr;
};

} // namespace vxdemo
