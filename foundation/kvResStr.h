/*
 * Declares one named text per identifier through PLAT_RESOURCESTRING. Each declaration pairs a
 * name, a number below 65536 and the default English text. The texts cover pivot-grid and cube
 * messages, progress texts, summary and aggregate function names, menu and dialog captions, and
 * three texts of the in-memory dataset. A replacement is matched on the number, not on the name or
 * the position in the file, so each number must stay unique and must not change. Placeholders such
 * as %s, %d, %g and %x take arguments in the order they appear, so a translated text must keep
 * their count, kind and order.
 */
#pragma once
// The library's message texts: error messages, progress texts, menu entries, hints, dialog
// captions and display names, shared by every package. Each has a fixed identifier, so a
// translation module can replace it by number (plat::LoadResStringOverrides); code loads a text
// with LoadResString at the moment it shows it and never keeps a copy, so a translation loaded
// later still takes effect.
//
// "\r\n" inside a text is a line break of the message, and blanks at either end belong to it.

#include "foundation/kvCommon.h"
#include "platform/runtime/ResStrings.h"

namespace kv {

// Identifier 65359 is unused: loading it gives an empty text.

PLAT_RESOURCESTRING(_kvsstCustom, 65344, "Custom aggregate subfunction");
// The texts from here on use the identifiers from 65345 to 65352 and from 65360 up to 65535.
PLAT_RESOURCESTRING(_kvOverCalcFunctions, 65345, "Too many calculated functions");
PLAT_RESOURCESTRING(_kvFunSettings, 65346, "Function settings");
PLAT_RESOURCESTRING(_kvItemProps, 65347, "Item properties");
PLAT_RESOURCESTRING(_kvEditFormula, 65348, "Edit formula");
PLAT_RESOURCESTRING(_kvInvalidFormula, 65349, "Invalid formula");
PLAT_RESOURCESTRING(_kvFormatExample, 65350, "Format example:");
PLAT_RESOURCESTRING(_kvDefaultAttributeName, 65351, "Default attribute");
// The text is a single blank, not an empty string; the blank belongs to it.
PLAT_RESOURCESTRING(_kvEmptyDimensionMemberCaption, 65352, " ");
PLAT_RESOURCESTRING(_kvDisplayName, 65360, "Display name:");
PLAT_RESOURCESTRING(_kvAttributeToDisplay, 65361, "Attribute to display:");
PLAT_RESOURCESTRING(_kvMenuCreateCompositeDimension, 65362, "Create composite dimension");
PLAT_RESOURCESTRING(_kvMenuStatisticalCorrelation, 65363, "Create statistical correlation");
// The key name in parentheses is part of the text, so a translation can rename or drop it.
PLAT_RESOURCESTRING(_kvMenuDeleteItem, 65364, "Delete item (Del)");
PLAT_RESOURCESTRING(_kvNewCompositeDimension, 65365, "--- New composite dimension ---");
PLAT_RESOURCESTRING(_kvNewStatisticalCorrelation, 65366, "--- New statistical correlation ---");
PLAT_RESOURCESTRING(_kvDeletePivotStateButtonHint, 65367, "Delete active pivot state");
// The text is stored exactly as written, spelling included.
PLAT_RESOURCESTRING(_kvPivotStatesComboHint, 65368, "Avaliable pivot states");
// The text ends with a separator and its blanks, all of which belong to it.
PLAT_RESOURCESTRING(_kvDimensionEditorCaption, 65369, "Dimension editor  -  ");
PLAT_RESOURCESTRING(_kvDimMapEditorTreeHint, 65370, "Move with mouse to another tree area...");
PLAT_RESOURCESTRING(_kvManagePivotStates, 65371, "Save and restore pivot states");
// Two numeric arguments, the lower bound first and then the upper, in %g style. This form includes
// the lower bound; the inner form excludes it.
PLAT_RESOURCESTRING(_kvRangeBasedDimensionMemberOuter, 65372, "%g <= X <= %g");
PLAT_RESOURCESTRING(_kvRangeBasedDimensionMemberInner, 65373, "%g < X <= %g");
PLAT_RESOURCESTRING(_kvUndefinedAttribute, 65374, "Unknown");
PLAT_RESOURCESTRING(_kvstCustom, 65375, "Custom aggregate function");
PLAT_RESOURCESTRING(_kvDimMapEditor, 65376, "Dimension Map Editor");
PLAT_RESOURCESTRING(_kvRowDimensionsNode, 65377, "Row dimensions");
PLAT_RESOURCESTRING(_kvColDimensionsNode, 65378, "Column dimensions");
PLAT_RESOURCESTRING(_kvPageDimensionsNode, 65379, "Page dimensions");
PLAT_RESOURCESTRING(_kvSummariesNode, 65380, "Summaries");
PLAT_RESOURCESTRING(_kvFactTableNode, 65381, "Fact table fields");
PLAT_RESOURCESTRING(_kvKeyFieldsNode, 65382, "Key fields");
PLAT_RESOURCESTRING(_kvMenuChangeDisplayName, 65383, "Change display name (F2)");
// The text is only its argument, so a translation can wrap the value in words of its own.
PLAT_RESOURCESTRING(_kvItemProperties, 65384, "%s");
PLAT_RESOURCESTRING(_kvInvalidMemberCount, 65385, "MemberCount must be a valid positive value");
PLAT_RESOURCESTRING(_kvDimensions, 65386, "Dimension Map");
PLAT_RESOURCESTRING(_kvDimensionProps, 65387, "Dimension properties");
PLAT_RESOURCESTRING(_kvNoPropertiesCaption, 65388, "No properties available for this item");
PLAT_RESOURCESTRING(_kvDimensionSettings, 65389, "Dimension settings");
PLAT_RESOURCESTRING(_kvDimensionMembers, 65390, "Dimension members");
PLAT_RESOURCESTRING(_kvGroups, 65391, "Groups");
PLAT_RESOURCESTRING(_kvPivotStateComboHint, 65392, "Cube pivot states");
PLAT_RESOURCESTRING(_kvSavePivotStateButtonHint, 65393, "Save current pivot state");
PLAT_RESOURCESTRING(_kvSavePivotStateDialogCaption, 65394, "Save pivot state");
PLAT_RESOURCESTRING(_kvSavePivotStateDialogPrompt, 65395, "Save current pivot state as");
PLAT_RESOURCESTRING(_kvNoPivotStateName, 65396, "<None>");
PLAT_RESOURCESTRING(_kvTotalCaption, 65397, "Total");
PLAT_RESOURCESTRING(_kvEnterAValue, 65398, "Enter a value!");
PLAT_RESOURCESTRING(_kvWrongIntegerValue, 65399, "Wrong integer value!");
PLAT_RESOURCESTRING(_kvUnsupportedSummaryType, 65400, "Unsupported aggregate function type");
PLAT_RESOURCESTRING(_kvPivotPanelHint, 65401, "Click on grid column title to sort by column values");
PLAT_RESOURCESTRING(_kvPivotControlButtonHintDown, 65402, "Hide pivot panels");
PLAT_RESOURCESTRING(_kvPivotControlButtonHintUp, 65403, "Show pivot panels");
PLAT_RESOURCESTRING(_kvSumSettings, 65404, "Summary settings");
PLAT_RESOURCESTRING(_kvInternalCalcError, 65405, "Internal calculating error");
// Under the usual caption convention the ampersand marks the letter after it as the access key,
// and it stays in the text.
PLAT_RESOURCESTRING(_kvOK, 65406, "&OK");
PLAT_RESOURCESTRING(_kvCancel, 65407, "&Cancel");
PLAT_RESOURCESTRING(_kvsstCumulativeSumByCol, 65408, "Col cumul. Sum");
PLAT_RESOURCESTRING(_kvtaFirst, 65409, "Show total first");
PLAT_RESOURCESTRING(_kvtaLast, 65410, "Show total last");
PLAT_RESOURCESTRING(_kvtaInvisible, 65411, "Don't show total");
// The trailing colon belongs to the text, as it does for the other label texts near it.
PLAT_RESOURCESTRING(_kvaSummarySettings, 65412, "User formula:");
PLAT_RESOURCESTRING(_kvaFormatMask, 65413, "Format mask:");
PLAT_RESOURCESTRING(_kvaAddNewSummary, 65414, "Add new calculated summary");
PLAT_RESOURCESTRING(_kvaRemoveSummary, 65415, "Remove the calculated summary");
PLAT_RESOURCESTRING(_kvaNoFormula, 65416, "Predefined summary");
PLAT_RESOURCESTRING(_kvaNewSummaryName, 65417, "New summary name:");
PLAT_RESOURCESTRING(_kvaDefaultSummaryName, 65418, "Unnamed");
PLAT_RESOURCESTRING(_kfFormula, 65419, "Formula");
PLAT_RESOURCESTRING(_kfFormulaEditor, 65420, "Formula editor");
PLAT_RESOURCESTRING(_kfpUnknownSummary, 65421, "Unknown summary");
PLAT_RESOURCESTRING(_kfpUnknownSymbols, 65422, "Incorrect symbol string");
PLAT_RESOURCESTRING(_kfpUnknownFunction, 65423, "Incorrect function");
PLAT_RESOURCESTRING(_kvstMax, 65424, "Max");
PLAT_RESOURCESTRING(_kvstVariance, 65425, "Variance");
PLAT_RESOURCESTRING(_kvstStdDev, 65426, "Standard deviation");
PLAT_RESOURCESTRING(_kvstMeanAbsDev, 65427, "Average deviation");
PLAT_RESOURCESTRING(_kvstSkewness, 65428, "Skewness");
PLAT_RESOURCESTRING(_kvstKurtosis, 65429, "Kurtosis");
PLAT_RESOURCESTRING(_kvstMedian, 65430, "Median");
PLAT_RESOURCESTRING(_kvstCalculated, 65431, "Calculated");
PLAT_RESOURCESTRING(_kvsstValue, 65432, "Agg. value");
PLAT_RESOURCESTRING(_kvsstRankByRow, 65433, "Row rank");
PLAT_RESOURCESTRING(_kvsstRankByCol, 65434, "Col rank");
PLAT_RESOURCESTRING(_kvsstPercentByRow, 65435, "% ROW");
PLAT_RESOURCESTRING(_kvsstPercentByCol, 65436, "% COL");
PLAT_RESOURCESTRING(_kvsstCompareWithPrevByRow, 65437, "Prev. row compare");
PLAT_RESOURCESTRING(_kvsstCompareWithPrevByCol, 65438, "Prev. col compare");
PLAT_RESOURCESTRING(_kvsstCumulativeSumByRow, 65439, "Row cumul. Sum");
PLAT_RESOURCESTRING(_kvecDataSetTooLarge, 65440, "Data Source is too large");
PLAT_RESOURCESTRING(_kvecUnableSetLookupForNotDimension, 65441,
                    "Unable set Lookup table because the field is not a dimension");
// The line break splits the message into two lines.
PLAT_RESOURCESTRING(_kvecCouldntOpenExcel, 65442,
                    "Couldn't open Microsoft Excel.\r\nInstall Microsoft Office.");
// The second line of the message names the property to set.
PLAT_RESOURCESTRING(_kvecDataSetNotAssigned, 65443, "No Cube data defined.\r\nSet DataSet property");
PLAT_RESOURCESTRING(_kvecNoActiveSummary, 65444, "No Active Summary");
PLAT_RESOURCESTRING(_kvecSummaryNotFound, 65445, "Summary is not found");
// The summary name goes into the parentheses through %s.
PLAT_RESOURCESTRING(_kvecCantActivateSummary, 65446, "Can't activate summary (%s)");
PLAT_RESOURCESTRING(_kvecWrongDimensionType, 65447, "Wrong dimension type: %s");
// The limit of 32 appears only in the text itself, so a translation must carry the number over.
PLAT_RESOURCESTRING(_kvecTooMuchDimensions, 65448,
                    "Too much dimensions. There cannot be more than 32 active dimensions in the grid.");
PLAT_RESOURCESTRING(
    _kvecTooLargeActiveCapacity, 65449,
    "Too large cube active capacity. Decrease the number of active dimensions or dimension capacity.");
PLAT_RESOURCESTRING(_kvecCantSaveInactiveGrid, 65450, "Cannot save inactive grid to the stream");
PLAT_RESOURCESTRING(_kvecErrorReadingFactTable, 65451, "Error reading fact table");
PLAT_RESOURCESTRING(_kvstSum, 65452, "Sum");
PLAT_RESOURCESTRING(_kvstCount, 65453, "Count");
PLAT_RESOURCESTRING(_kvstAverage, 65454, "Average");
PLAT_RESOURCESTRING(_kvstMin, 65455, "Min");
PLAT_RESOURCESTRING(_kvGridFixedColTooBig, 65456, "Fixed column count must be less than column count");
PLAT_RESOURCESTRING(_kvGridFixedRowTooBig, 65457, "Fixed row count must be less than row count");
PLAT_RESOURCESTRING(_kvecOK, 65458, "OK");
PLAT_RESOURCESTRING(_kvecNotConnectedToDB, 65459, "There's no connection to database");
PLAT_RESOURCESTRING(_kvecDimMapIsntDefined, 65460, "Dimension map isn't defined");
PLAT_RESOURCESTRING(_kvecNoDimensionsDefined, 65461, "No dimension defined");
PLAT_RESOURCESTRING(_kvecNoSummariesDefined, 65462, "No summary defined");
// The text ends with a blank line, so whatever is shown after it starts on a line of its own.
PLAT_RESOURCESTRING(_kvecCouldntExecuteQuery, 65463, "Couldn't execute a query.\r\n\r\nOriginal Error:\r\n");
PLAT_RESOURCESTRING(_kvecCouldntConnectToDB, 65464, "Couldn't connect to database");
PLAT_RESOURCESTRING(_kvecCouldntOpenLookupSource, 65465, "Couldn't open a lookup source");
PLAT_RESOURCESTRING(_kvecErrorReadingLookupTable, 65466, "Error reading lookup table");
// Two %s arguments, the lookup source first and then the field, each on its own line.
PLAT_RESOURCESTRING(_kvecWrongLookupField, 65467,
                    "The Lookup table has a wrong Field\r\nLookup Source: %s\r\nField: %s");
PLAT_RESOURCESTRING(_kvecEmptyLookupTable, 65468, "Empty Lookup table\r\nLookup Source: %s");
// The summary name fills %s, and the text ends with the heading for the error text that follows
// it.
PLAT_RESOURCESTRING(_kvecCouldntAllocateSummary, 65469,
                    "Couldn't allocate summary\r\nThe summary: %s\r\n\r\nOriginal Error:\r\n");
PLAT_RESOURCESTRING(_kvecNoLoadedDimensions, 65470, "There's no loaded dimensions");
PLAT_RESOURCESTRING(_kvecErrorReadingDimensionData, 65471,
                    "Error reading dimension data\r\nData source: %s\r\n\r\n");
PLAT_RESOURCESTRING(_kvDescendingOrderSuffix, 65472, "desc");
PLAT_RESOURCESTRING(_kvAscendingOrderSuffix, 65473, "asc");
PLAT_RESOURCESTRING(_kvDragAndDropStr, 65474, "Drag & drop it");
PLAT_RESOURCESTRING(_kvSortByNameDescStr, 65475, "Sort by name desc");
PLAT_RESOURCESTRING(_kvCustomSortStr, 65476, "Custom sort");
PLAT_RESOURCESTRING(_kvSortByDatabase, 65477, "Sort by database order");
PLAT_RESOURCESTRING(_kvSelectAll, 65478, "Select all");
PLAT_RESOURCESTRING(_kvSelectNone, 65479, "Select none");
PLAT_RESOURCESTRING(_kvInverse, 65480, "Inverse all");
PLAT_RESOURCESTRING(_kvDefaultGroupCaption, 65481, "Others");
PLAT_RESOURCESTRING(_kvNewGroupCaption, 65482, "--- New group ---");
PLAT_RESOURCESTRING(_kvCreateNewGroup, 65483, "New group");
PLAT_RESOURCESTRING(_kvDeleteItem, 65484, "Delete item");
PLAT_RESOURCESTRING(_kvGridIndexOutOfRange, 65485, "Grid index out of range");
PLAT_RESOURCESTRING(_kvGridTooManyDeleted, 65486, "Too many rows or columns deleted");
PLAT_RESOURCESTRING(_kvGridTooLarge, 65487, "Grid too large for operation");
PLAT_RESOURCESTRING(_kvCalculatingSummaryTotals, 65488, "Calculating Summary subtotals... (%s)");
// One numeric argument, written with no decimal places.
PLAT_RESOURCESTRING(_kvRowsReadFormatStr, 65489, "Rows read: %.0n");
PLAT_RESOURCESTRING(_kvExpandDimValue, 65490, "Expand node");
PLAT_RESOURCESTRING(_kvCollapseDimValue, 65491, "Collapse node");
PLAT_RESOURCESTRING(_kvHideMembersBelow, 65492, "Hide all dimension members below");
PLAT_RESOURCESTRING(_kvGroupMembersBelow, 65493, "Group all members below");
PLAT_RESOURCESTRING(_kvGroupTo, 65494, "Move to group");
PLAT_RESOURCESTRING(_kvExpandTrelmValue, 65495, "Show child nodes");
PLAT_RESOURCESTRING(_kvExpandAllNodes, 65496, "Expand all nodes");
PLAT_RESOURCESTRING(_kvCollapseAllNodes, 65497, "Collapse all nodes");
PLAT_RESOURCESTRING(_kvHideMembersExceptThis, 65498, "Hide all dimension members excepting this");
PLAT_RESOURCESTRING(_kvHideThisMember, 65499, "Hide this dimension member");
PLAT_RESOURCESTRING(_kvDrillByValueStr, 65500, "Drill by value:");
PLAT_RESOURCESTRING(_kvSortByValueStr, 65501, "Sort by value");
PLAT_RESOURCESTRING(_kvSortByNameStr, 65502, "Sort by name");
PLAT_RESOURCESTRING(_kvUnsortedStr, 65503, "Unsorted");
// A %s name and then a %d count, in that order.
PLAT_RESOURCESTRING(_kvTooLongDimensionError, 65504,
                    "The dimension \"%s\" has too many members (%d).\r\nDecrease member count");
PLAT_RESOURCESTRING(_kvNotNumericRangeDimension, 65505,
                    "The field \"%s\" must be numeric to build a range-based dimension from it");
PLAT_RESOURCESTRING(_kvCantRestoreInactiveGrid, 65506, "Cannot restore pivot state for inactive grid");
PLAT_RESOURCESTRING(_kvDimMemberIsNullError, 65507, "The dimension member is null.\r\nDimension: %s");
// Two %s arguments: the function first, then the calculated summary.
PLAT_RESOURCESTRING(_kvInvalidFunctionError, 65508,
                    "Invalid function used (%s) for calculated summary (%s)\r\nOnly Sum allowed");
PLAT_RESOURCESTRING(_kvSummaryAlreadyExistsError, 65509, "The summary \"%s\" already exists");
PLAT_RESOURCESTRING(_kvNoDataSource, 65510, "Data source is not defined");
PLAT_RESOURCESTRING(_kvUserCanceledError, 65511, "Process terminated by user");
PLAT_RESOURCESTRING(_kvNoCubeDefinedError, 65512, "No Cube defined. Set the Cube property.");
PLAT_RESOURCESTRING(_kvBuildingCube, 65513, "Building Cube Data...");
PLAT_RESOURCESTRING(_kvReadingLookupSource, 65514, "Reading Lookup table... (%s)");
PLAT_RESOURCESTRING(_kvInitingRestDimensions, 65515, "Initializing the rest dimensions... ");
PLAT_RESOURCESTRING(_kvReadingSummary, 65516, "Reading Summary data... (%s)");
PLAT_RESOURCESTRING(_kvReadingSummaries, 65517, "Reading Summaries...");
PLAT_RESOURCESTRING(_kvReadingFactTable, 65518, "Reading fact table...");
PLAT_RESOURCESTRING(_kvCalculatingParentValues, 65519, "Calculating parent nodes' values... (%s)");
PLAT_RESOURCESTRING(_kvSourceOpenError, 65520, "Data source open error: \r\n");
// The text ends with a label, so the component name shown after it reads on the second line.
PLAT_RESOURCESTRING(_kvOraQuerySessionIsNotDefinedError, 65521,
                    "The Session property isn't set for TOracleQuery.\r\n Component: ");
// The same wording as 65464, under its own number, so a translation can change the two separately.
PLAT_RESOURCESTRING(_kvCouldntConnectToDBError, 65522, "Couldn't connect to database");
// The same wording as 65463; each number can be translated separately.
PLAT_RESOURCESTRING(_kvCouldntExecuteQueryError, 65523,
                    "Couldn't execute a query.\r\n\r\nOriginal Error:\r\n");
PLAT_RESOURCESTRING(_kvArrayIndexOutOfRange, 65524, "Array index out of range: %d");
PLAT_RESOURCESTRING(_kvLowCapacityError, 65525, "Low Capacity.");
PLAT_RESOURCESTRING(_kvGeneralArrayError, 65526, "General array error.");
PLAT_RESOURCESTRING(_kvDupeItem, 65527, "Duplicated items in array.");
PLAT_RESOURCESTRING(_kvUnsupportedDataType, 65528, "Unsupported data type: %s");
// %d takes the position in the stream data.
PLAT_RESOURCESTRING(_kvWrongStreamDataError, 65529, "Invalid stream data. Position %d");
// Both arguments are hexadecimal: the stream position first, then the expected tag.
PLAT_RESOURCESTRING(_kvInvalidTagError, 65530, "Invalid stream data at position %x. Tag %x expected");
PLAT_RESOURCESTRING(_kvInvalidPropertyError, 65531, "Invalid property value");
PLAT_RESOURCESTRING(_kvCubeCapacityrOverflowError, 65532,
                    "The Cube capacity is too large. Please, decrease the dimensions count");
// A %s dimension and then a %d value, each on its own line. The blank before the first line break
// belongs to the text.
PLAT_RESOURCESTRING(
    _kvLookupHasntTheValueError, 65533,
    "The dimension table hasn't the value from the fact table. \r\nDimension: %s\r\nDimension value: %d");
PLAT_RESOURCESTRING(_kvStreamVersionError, 65534, "Cannot read from the stream of an early version");
PLAT_RESOURCESTRING(_kvCantSaveInactiveCube, 65535, "Cannot save inactive cube");

// Texts of the in-memory dataset, which uses them only inside its own unit.
PLAT_RESOURCESTRING(_kvmdNoDataFound, 65353, "No data found");
// One of the three texts kept for the in-memory dataset, numbered 65353 to 65355, below the main
// block.
PLAT_RESOURCESTRING(_kvmdCannotAppend, 65354, "Cannot append records");
// %d takes the capacity value that was out of bounds.
PLAT_RESOURCESTRING(_kvmdListCapacityError, 65355, "List capacity out of bounds (%d)");

} // namespace kv
