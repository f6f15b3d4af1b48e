#pragma once

// The documents made from a finished check, from its report (only the bext copies read the delivered files again,
// to copy them); nothing is ever written inside the delivery. This header gives them all, in the order a caller
// uses them:
//
//   report_csv(report)                               the report as a sheet (report_csv.hpp)
//   delivery_report_html(report, branding, checked)  the report as a web page (report_html.hpp)
//   delivery_report_pdf(report, branding, checked)   the same as a PDF (report_pdf.hpp)
//   refuse_inside_delivery(folder, root)             the one place the writers below may not use (write_place.hpp)
//   write_qc_markers(report, destination)            the QC sheet with DAW markers of what didn't pass (qc_markers.hpp)
//   write_bext_copies(report, destination)           copies of the WAV files with their loudness in the bext chunk
//   bext_loudness_of(file)                           the loudness a copy is stamped with (bext_copies.hpp)

#include "core/documents/bext_copies.hpp"
#include "core/documents/qc_markers.hpp"
#include "core/documents/report_csv.hpp"
#include "core/documents/report_html.hpp"
#include "core/documents/report_pdf.hpp"
#include "core/documents/write_place.hpp"
