// The country and business-type choices of the sign-up and profile forms.

export interface Choice {
  value: string;
  label: string;
}

export const DEFAULT_COUNTRY = 'LK';
export const DEFAULT_BUSINESS_TYPE = 'retail';

export const COUNTRY_OPTIONS: readonly Choice[] = [
  { value: 'LK', label: 'Sri Lanka (LK)' },
  { value: 'IN', label: 'India (IN)' },
  { value: 'AE', label: 'United Arab Emirates (AE)' },
  { value: 'SG', label: 'Singapore (SG)' },
  { value: 'US', label: 'United States (US)' },
  { value: 'GB', label: 'United Kingdom (GB)' },
  { value: 'AU', label: 'Australia (AU)' },
  { value: 'CA', label: 'Canada (CA)' },
  { value: 'MY', label: 'Malaysia (MY)' },
  { value: 'NZ', label: 'New Zealand (NZ)' },
  { value: 'QA', label: 'Qatar (QA)' },
  { value: 'SA', label: 'Saudi Arabia (SA)' },
  { value: 'OM', label: 'Oman (OM)' },
  { value: 'KW', label: 'Kuwait (KW)' },
  { value: 'OTHER', label: 'Other Country' },
];

export const BUSINESS_TYPE_OPTIONS: readonly Choice[] = [
  { value: 'retail', label: 'Retail & General Merchandise' },
  { value: 'wholesale', label: 'Wholesale & Distribution' },
  { value: 'grocery', label: 'Grocery & Supermarket' },
  { value: 'pharmacy', label: 'Pharmacy & Health Store' },
  { value: 'restaurant', label: 'Cafe, Bakery & Restaurant' },
  { value: 'fashion', label: 'Fashion, Clothing & Boutique' },
  { value: 'electronics', label: 'Electronics & Mobile Phones' },
  { value: 'hardware', label: 'Hardware & Construction Supplies' },
  { value: 'services', label: 'Professional Services' },
  { value: 'warehouse', label: 'Warehouse & Logistics' },
  { value: 'other', label: 'Other Business Type' },
];
