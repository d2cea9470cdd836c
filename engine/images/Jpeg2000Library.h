#pragma once
// The JPEG 2000 codec library (OpenJPEG 2.5), loaded on first use (see platform/DynamicLibrary.h):
// only files with JPX images need it. Its header gives the types only.
#include <openjpeg.h>

#include "platform/DynamicLibrary.h"

#define ORV_OPENJPEG_FUNCTIONS(X)                                                                         \
  X(opj_create_compress) X(opj_create_decompress) X(opj_decode) X(opj_destroy_codec) X(opj_encode)         \
  X(opj_end_compress) X(opj_end_decompress) X(opj_image_create) X(opj_image_destroy) X(opj_read_header)    \
  X(opj_set_decoded_resolution_factor) X(opj_set_default_decoder_parameters)                              \
  X(opj_set_default_encoder_parameters) X(opj_set_error_handler) X(opj_set_info_handler)                  \
  X(opj_set_warning_handler) X(opj_setup_decoder) X(opj_setup_encoder) X(opj_start_compress)              \
  X(opj_stream_create) X(opj_stream_destroy) X(opj_stream_set_read_function)                              \
  X(opj_stream_set_seek_function) X(opj_stream_set_skip_function) X(opj_stream_set_user_data)              \
  X(opj_stream_set_user_data_length) X(opj_stream_set_write_function)

// OpenJpegLibrary(): every entry point resolved, or nullptr; OpenJpegLibraryError() says why.
ORV_DECLARE_LIBRARY(TOpenJpegLibrary, OpenJpegLibrary, OpenJpegLibraryError, ORV_OPENJPEG_FUNCTIONS)
